// Lets a library with no module yet still be a valid static library.
