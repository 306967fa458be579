// Keeps the rig library non-empty until the rig has sources of its own.
namespace corv_rig_stub { int unused = 0; }
