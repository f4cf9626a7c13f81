export declare function twice(x: number): number;
