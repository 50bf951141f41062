#pragma once
#include <cstdint>
#include <functional>

// The one scheduler. Operations describe their work in rows (or row blocks);
// only this file creates threads.
namespace img {

enum class ExecutionPath {
    Reference,  // the plain code of every operation, one thread
    Fast,       // tables, threads and vector code that give the same bytes
};

ExecutionPath executionPath();
// Process-wide switch; the identity tests force the reference with it.
void setExecutionPath(ExecutionPath path);

// The number of CPUs this process may run on (so taskset limits it), unless
// set otherwise.
int threadCount();
// 0 goes back to the automatic count.
void setThreadCount(int count);

// Calls body(begin, end) on disjoint blocks that together cover [0, count),
// on up to threadCount() threads (one on the reference path), each block at
// least grain long. Returns
// when all are done; an exception from a block is rethrown here.
void parallelFor(std::int64_t count, std::int64_t grain,
                 const std::function<void(std::int64_t begin, std::int64_t end)>& body);

// For in-place passes whose results feed later rows: rows run in order on
// several threads at once, each row left to right in column blocks. Block
// [begin, end) of row r starts only once row r - 1 has finished every column
// below min(cols, end + reach), so a row reads only finished values above it
// and never overwrites a value that an earlier row still has to read.
void wavefront(int rows, int cols, int reach,
               const std::function<void(int row, int begin, int end)>& body);

}  // namespace img
