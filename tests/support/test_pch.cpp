// Gives qx_test_pch a source to make the test programs' precompiled header with
// (tests/CMakeLists.txt).
