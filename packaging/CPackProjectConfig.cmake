# Read by cpack before it packs. Its archive writer converts every file name through the locale's
# character set; in a locale that is not UTF-8 the sample settings file's Japanese name cannot be
# converted, and cpack would fail with "Can't lstat" on that file. Said plainly here instead.
execute_process(COMMAND locale charmap OUTPUT_VARIABLE kwib_charmap ERROR_QUIET
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE kwib_locale_status)
if(kwib_locale_status EQUAL 0 AND NOT kwib_charmap STREQUAL "UTF-8")
  message(FATAL_ERROR
    "The package holds file names in UTF-8, which cpack cannot pack in this locale "
    "(character set ${kwib_charmap}). Make the package with scripts/package.sh BUILD_DIR, "
    "or run cpack with LC_ALL=C.UTF-8.")
endif()
