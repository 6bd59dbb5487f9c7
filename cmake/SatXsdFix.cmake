# Turns the SAT input schemas into a header of string constants, with the
# anchors (^ and $) removed from their patterns: XML Schema regexes have no
# anchors, so as written they reject every valid value.
# Usage: cmake -DOUT=<header> -DXSD_DIR=<folder of the schemas> -P SatXsdFix.cmake
set(content "// Generated at build time from the SAT input schemas.\n#pragma once\n")
foreach(n emissao_cfe_0006 emissao_cfe_0007 emissao_cfe_0008 cancelamento_0006 cancelamento_0007 cancelamento_0008)
  set(f ${XSD_DIR}/${n}.xsd)
  file(READ ${f} text)
  string(REPLACE "^" "" text "${text}")
  string(REPLACE "$\"" "\"" text "${text}")
  string(REPLACE "$|" "|" text "${text}")
  get_filename_component(name ${f} NAME_WE)
  string(APPEND content "inline constexpr const char ${name}_xsd[] = R\"xsd(${text})xsd\";\n")
endforeach()
file(WRITE ${OUT} "${content}")
