// The translation unit whose precompiled header the suites share.
