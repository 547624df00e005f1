# Every file a command reads is opened through codec_io::open_for_reading
# (src/formats/file_io.cpp), which refuses a pipe, a device or a folder
# before opening it. This check fails on any other place in src/ that opens
# a file for reading: QFile/QIODevice opened ReadOnly or ReadWrite, fopen,
# std::ifstream, POSIX open.
#
# The places listed in `allowed` read no file a user chose: the system's
# memory figures (/proc, the cgroup files), and the formula worker's job
# (its standard input and the job file the program itself created).
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()
set(allowed
  "src/formats/file_io.cpp"           # the checked open itself
  "src/engine/system_memory.cpp"      # /proc/meminfo, cgroup limits
  "src/editing/formula_worker_main.cpp" # stdin, /proc/self/status, own job file
  "src/editing/formula_job.cpp"       # the job file it creates (O_TMPFILE)
)
set(pattern "(open[ \t]*\\([^)]*(ReadOnly|ReadWrite))|(ifstream)|(fopen[ \t]*\\()|(::open[ \t]*\\()|(O_RDONLY)|(O_RDWR)")
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/src/*.cpp" "${SOURCE_DIR}/src/*.h")
set(found "")
foreach(source IN LISTS sources)
  list(FIND allowed "${source}" index)
  if(NOT index EQUAL -1)
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${source}" lines REGEX "${pattern}")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(line MATCHES "^//")
      continue()
    endif()
    string(APPEND found "\n  ${source}: ${line}")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "Files opened for reading outside codec_io::open_for_reading:${found}")
endif()
message(STATUS "Every file read in src/ goes through the checked open")
