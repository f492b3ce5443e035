# kwib_shared_core(TARGET): the target is a shared library of the program's own, used by the
# program and by its windows' module alike, so both run one copy of its code and its state (a
# library opened when first needed, the store's connections). Installed with the module, where
# each finds the others beside itself.
function(kwib_shared_core target)
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(TARGETS ${target} LIBRARY DESTINATION ${KWIB_INSTALL_PRIVATE_LIBDIR} NAMELINK_SKIP)
endfunction()
