// Placeholder: the library's sources are being written.
