// Linked into the programs that read whole catalogues, on Linux only.
//
// A catalogue of 100 000 products is read into a few hundred megabytes of fresh memory. The C
// library's allocator maps every large block anew and faults it in 4 KB at a time; jemalloc keeps
// freed memory for reuse, and asked for transparent huge pages it faults fresh memory in 2 MB
// steps. Four arenas let the threads that read a large reply side by side allocate its records
// without queueing on one another; more would only hold memory.

// Read by jemalloc when it starts; MALLOC_CONF in the environment still overrides it.
extern "C" {
const char *malloc_conf = "thp:always,metadata_thp:auto,narenas:4";
}
