// Holds the precompiled headers that every other target reuses (see CMakeLists.txt).
