// alias - not built yet.
