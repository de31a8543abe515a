// return_receipt - not built yet.
