#pragma once

// Hands memory the allocator keeps after a large release (a catalogue's pictures, its reply) back
// to the system at once, rather than over the allocator's own delay. Cheap when little is kept;
// call it off the UI thread all the same.
void returnFreedMemory();
