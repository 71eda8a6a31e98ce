# Fails when the stub leaves too little room: tvnpack puts the copy header right after
# it, and the header's position in 16-byte units must fit 16 bits (below 1 MiB). 64 KiB
# of that room is kept free.
file(SIZE "${STUB}" stub_size)
math(EXPR stub_limit "65535 * 16 - 65536")
if(stub_size GREATER stub_limit)
  message(FATAL_ERROR "tvnstub is ${stub_size} bytes, above ${stub_limit}: the copy header must start within "
                      "the launcher's first 1 MiB. Build the stub without debug information, optimise it for "
                      "size, or make it smaller.")
endif()
