// net_commands - not built yet.
