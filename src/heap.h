// heap: keeps the memory that the stream's position query frees for its next
// query. Each query decodes the stream's buffer into a block of its own and
// frees it; where that block lies at the top of the heap, glibc gives it back
// to the system at every free and takes it again at the next query (two brk
// calls and fresh pages a query: 6,053 calls for a file of 4,096 records).
// Padding the top of the heap keeps it. What the query does is unchanged.

#pragma once

namespace heap {

// Keeps up to a MiB freed at the heap's top for the next allocation, where
// the C library allows it (glibc); elsewhere it does nothing.
void keepFreedTop();

} // namespace heap
