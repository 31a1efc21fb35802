# tq_register_tables(<table number>)
# Generates the register tables of one firmware version into the build tree
# and makes them an object library tq_register_tables_<n> (hidden symbols
# tq_regs_<n>_<list> and tq_regs_<n>_<list>Size).
set(TQ_REGDEF_DIR ${CMAKE_CURRENT_LIST_DIR})
set(TQ_REGDEF_PYTHON /usr/bin/python3)

function(tq_register_tables number)
  set(out ${CMAKE_BINARY_DIR}/generated/register_tables/${number})
  set(lists CommandList SlaveStructureList OverrideList ConfigList CalibrList
            CollectionList RefList NotLegalRelevantCollection)
  set(bins "")
  foreach(l ${lists})
    list(APPEND bins ${out}/${l}.bin)
  endforeach()
  set(asm ${out}/tables_${number}.S)
  add_custom_command(
    OUTPUT ${asm} ${bins}
    COMMAND ${TQ_REGDEF_PYTHON} ${TQ_REGDEF_DIR}/regdef.py
            ${TQ_REGDEF_DIR}/registers.toml ${TQ_REGDEF_DIR}/small_tables.toml ${number} ${out}
    DEPENDS ${TQ_REGDEF_DIR}/regdef.py ${TQ_REGDEF_DIR}/registers.toml ${TQ_REGDEF_DIR}/small_tables.toml
    COMMENT "Generating the register tables of firmware ${number}"
    VERBATIM)
  set_source_files_properties(${asm} PROPERTIES OBJECT_DEPENDS "${bins}")
  add_library(tq_register_tables_${number} OBJECT ${asm})
endfunction()
