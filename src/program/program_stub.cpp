// Placeholder until the program flow lands.
namespace corv_program_stub { int unused = 0; }
