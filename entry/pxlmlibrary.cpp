// The module library itself: everything it holds comes from the static library pxlm_module and
// the folders below it; start-up and shutdown are those of its units (static initialisation),
// nothing more.
