# The row converters for each instruction set, each file built with only its
# own flags so the program still runs on processors without them; pixels.cpp
# picks at start-up. The 32-bit build keeps SSE2, as the check engines do.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
  list(APPEND host_common_sources pixels_sse2.cpp)
  set_source_files_properties(pixels_sse2.cpp PROPERTIES COMPILE_OPTIONS "-msse2")
  set(host_pixel_definitions TR8K_HOST_SSE2=1)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    list(APPEND host_common_sources pixels_avx2.cpp)
    set_source_files_properties(pixels_avx2.cpp PROPERTIES COMPILE_OPTIONS "-mavx2")
    list(APPEND host_pixel_definitions TR8K_HOST_AVX2=1)
    # Its steps hand the rest of a row to the AVX2 ones.
    list(APPEND host_common_sources pixels_avx512.cpp)
    set_source_files_properties(pixels_avx512.cpp PROPERTIES COMPILE_OPTIONS "-mavx2;-mavx512f;-mavx512bw;-mavx512vbmi")
    list(APPEND host_pixel_definitions TR8K_HOST_AVX512=1)
  endif()
endif()
