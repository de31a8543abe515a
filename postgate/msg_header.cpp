// msg_header - not built yet.
