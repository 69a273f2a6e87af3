// Gives qx_bench_pch a source to make the benchmarks' precompiled header with
// (bench/CMakeLists.txt).
