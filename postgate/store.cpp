// store - not built yet.
