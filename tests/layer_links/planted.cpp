// Planted in the lower layer: a hand-written declaration of the higher
// layer's function, which no include tree can see.
int high_value();
int low_climbs() { return high_value(); }
