// Keeps the library non-empty until the core lands.
