# The SIMD row converter, built with only its own flags; dib_rows.cpp picks.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
  target_sources(tr8k_lavc PRIVATE dib_rows_ssse3.cpp)
  set_source_files_properties(dib_rows_ssse3.cpp TARGET_DIRECTORY tr8k_lavc PROPERTIES COMPILE_OPTIONS "-mssse3")
  target_compile_definitions(tr8k_lavc PUBLIC TR8K_LAVC_SSSE3=1)
  # AVX2's steps hand a row's last 16 pixels to the SSSE3 ones.
  target_sources(tr8k_lavc PRIVATE dib_rows_avx2.cpp)
  set_source_files_properties(dib_rows_avx2.cpp TARGET_DIRECTORY tr8k_lavc PROPERTIES COMPILE_OPTIONS "-mavx2")
  target_compile_definitions(tr8k_lavc PUBLIC TR8K_LAVC_AVX2=1)
  # Their twins for the way back to rows, dib_out_rows.cpp picks.
  target_sources(tr8k_lavc PRIVATE dib_out_rows_ssse3.cpp dib_out_rows_avx2.cpp)
  set_source_files_properties(dib_out_rows_ssse3.cpp TARGET_DIRECTORY tr8k_lavc PROPERTIES COMPILE_OPTIONS "-mssse3")
  set_source_files_properties(dib_out_rows_avx2.cpp TARGET_DIRECTORY tr8k_lavc PROPERTIES COMPILE_OPTIONS "-mavx2")
  # 64-bit builds only: with the eight vector registers of 32-bit code its
  # steps would spill, and they hand their last pixels to the AVX2 ones.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    target_sources(tr8k_lavc PRIVATE dib_rows_avx512.cpp dib_out_rows_avx512.cpp)
    set_source_files_properties(dib_rows_avx512.cpp dib_out_rows_avx512.cpp TARGET_DIRECTORY tr8k_lavc
                                PROPERTIES COMPILE_OPTIONS "-mavx2;-mavx512f;-mavx512bw;-mavx512vbmi")
    target_compile_definitions(tr8k_lavc PUBLIC TR8K_LAVC_AVX512=1)
  endif()
endif()
