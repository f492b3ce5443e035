# The PostgreSQL server's programs for PgTestServer. Debian keeps them off PATH, in a folder of
# their major version (/usr/lib/postgresql/15/bin); the newest such folder is looked in first.
# initdb and psql come from the folder pg_ctl was found in, so that all three are one version.
file(GLOB kwib_pg_bin_folders LIST_DIRECTORIES true /usr/lib/postgresql/*/bin)
list(SORT kwib_pg_bin_folders COMPARE NATURAL ORDER DESCENDING)
find_program(KWIB_PG_CTL pg_ctl HINTS ${kwib_pg_bin_folders} REQUIRED)
get_filename_component(kwib_pg_bin_folder "${KWIB_PG_CTL}" DIRECTORY)
find_program(KWIB_INITDB initdb PATHS "${kwib_pg_bin_folder}" NO_DEFAULT_PATH REQUIRED)
find_program(KWIB_PSQL psql PATHS "${kwib_pg_bin_folder}" NO_DEFAULT_PATH REQUIRED)

# kwib_use_pg_programs(target): compiles PgTestServer.cpp in `target` with the programs found.
function(kwib_use_pg_programs target)
  target_compile_definitions(${target} PRIVATE
    KWIB_PG_CTL="${KWIB_PG_CTL}" KWIB_INITDB="${KWIB_INITDB}" KWIB_PSQL="${KWIB_PSQL}")
endfunction()
