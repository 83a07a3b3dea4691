// The translation unit whose precompiled header the model and the tools share.
