# Every target links kwib_compile_settings instead of relying on directory-wide flags.
add_library(kwib_compile_settings INTERFACE)
target_compile_features(kwib_compile_settings INTERFACE cxx_std_20)
set_target_properties(kwib_compile_settings PROPERTIES INTERFACE_CXX_EXTENSIONS OFF)
target_compile_options(kwib_compile_settings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
  -Wunused -Woverloaded-virtual -Wnull-dereference -Wformat=2 -Werror)
target_compile_definitions(kwib_compile_settings INTERFACE
  QT_NO_KEYWORDS QT_NO_URL_CAST_FROM_STRING)

if(KWIB_BUILD_TESTS)
  # Bounds-checked standard containers while the tests run.
  target_compile_definitions(kwib_compile_settings INTERFACE _GLIBCXX_ASSERTIONS)
endif()

if(KWIB_SANITIZE)
  target_compile_options(kwib_compile_settings INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(kwib_compile_settings INTERFACE -fsanitize=address,undefined)
endif()
