// rollcall - not built yet.
