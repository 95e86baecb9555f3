# The script that holds the page's WebAssembly stays a quick download:
#   cmake -DSCRIPT=morvane.js -P scriptsize.cmake
set(limit 614400)  # 600 KB
file(SIZE ${SCRIPT} size)
message(STATUS "${SCRIPT}: ${size} bytes")
if(size GREATER_EQUAL limit)
    message(FATAL_ERROR "the script is ${size} bytes, over 600 KB")
endif()
