# Run as a script (cmake -P): writes OUTPUT, a C++ source that defines
# VARIABLE (declared in HEADER) as a char array holding the exact bytes of
# INPUT followed by a NUL. SHOWN names the input in the source's comment.
# The bytes are written one by one, so that no byte of the file can end or
# change the text.
foreach(name INPUT OUTPUT VARIABLE HEADER SHOWN)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "EmbedScript.cmake needs -D${name}=...")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
set(body "")
set(line "")
set(onLine 0)
set(offset 0)
while(offset LESS digits)
  string(SUBSTRING "${hex}" ${offset} 2 byte)
  if(byte STREQUAL "00")
    message(FATAL_ERROR "${SHOWN} holds a NUL byte, which would end its text")
  endif()
  string(APPEND line " '\\x${byte}',")
  math(EXPR onLine "${onLine} + 1")
  if(onLine EQUAL 12)
    string(APPEND body "   ${line}\n")
    set(line "")
    set(onLine 0)
  endif()
  math(EXPR offset "${offset} + 2")
endwhile()
string(APPEND body "   ${line} '\\0'};\n")

file(WRITE "${OUTPUT}"
  "// Made at build time by engine/EmbedScript.cmake from\n"
  "// ${SHOWN}: the file's bytes, then a NUL. Edit that file.\n"
  "#include \"${HEADER}\"\n"
  "\n"
  "const char ${VARIABLE}[] = {\n"
  "${body}")
