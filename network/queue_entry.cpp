// queue_entry - not built yet.
