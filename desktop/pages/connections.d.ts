// Types of the chooser's connections module (connections.js). The records are those `desktop_get_state`
// answers; fields the page does not read are left out.

export interface DesktopProfile {
  id: string;
  workspaceLabel: string;
  userId: string;
  userEmail?: string;
  userLabel: string;
  role: string;
  vertical: string;
  scopes: string[];
  permissionKeys: string[];
  permissionAllowAll: boolean;
  expiresAt: string;
}

export type MemoryCaptureMode = "review" | "automatic" | "off";
export type OnboardingState = "pending" | "in_progress" | "completed" | "dismissed";

export interface DesktopIdentity {
  userId: string;
  userEmail: string;
  userLabel: string;
  assistantName: string;
  enabled: boolean;
  memoryEnabled: boolean;
  /** "review" when absent. */
  memoryCaptureMode?: MemoryCaptureMode;
  memoryPaused: boolean;
  onboardingState: OnboardingState;
  memoryCount: number;
  expiresAt: string;
}

export interface DesktopPack {
  readonly scope: string;
  readonly permission: string;
}

/** One account across personal identities and workspace profiles. */
export interface ConnectedIdentity extends Partial<Omit<DesktopIdentity, "userId" | "userEmail" | "userLabel">> {
  userId: string;
  userEmail: string;
  userLabel: string;
  /** The trimmed e-mail, or the user label when the e-mail is blank. */
  accountLabel: string;
  workspaceCount: number;
  personalConnected: boolean;
}

export interface IdentitySummary {
  title: string;
  detail: string;
}

/** The desktop pack table, eleven rows in table order. */
export const DESKTOP_PACKS: readonly DesktopPack[];

/** Rows whose scope the profile holds and whose permission it holds (or permissionAllowAll). */
export function desktopPackCount(profile: DesktopProfile): number;
export function supportsDesktop(profile: DesktopProfile): boolean;
/** The profile's scopes contain "meetings:write". */
export function supportsRecorderFiling(profile: DesktopProfile): boolean;
/** `expiresAt` is an RFC 3339 date-time with an offset that lies after `now` (milliseconds or a Date). */
export function credentialIsCurrent(record: { expiresAt?: unknown }, now?: number | Date): boolean;
/** "Member · 2 packs". */
export function accessSummary(profile: DesktopProfile): string;
export function identitySummary(profiles: DesktopProfile[], identities?: DesktopIdentity[]): IdentitySummary;
export function connectedIdentities(profiles: DesktopProfile[], identities?: DesktopIdentity[]): ConnectedIdentity[];
/** All profiles for null or undefined, else those of the user. */
export function filterProfilesForIdentity(profiles: DesktopProfile[], userId: string | null | undefined): DesktopProfile[];
export function removalPrompt(profile: DesktopProfile): string;
export function signOutPrompt(identity: ConnectedIdentity): string;
