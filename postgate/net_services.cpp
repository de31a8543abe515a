// net_services - not built yet.
