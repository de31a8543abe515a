// lan - not built yet.
