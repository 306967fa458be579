// The lower layer: defines what the higher one may use.
int low_value() { return 1; }
