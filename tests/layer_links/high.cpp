// The higher layer: uses the lower one through a declaration of its own,
// which the lower layer's rules allow.
int low_value();
int high_value() { return low_value() + 1; }
