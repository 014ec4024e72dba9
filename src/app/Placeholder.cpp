// Replaced by the application's sources.
