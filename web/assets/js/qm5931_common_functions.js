/* qm5931_common_functions.js */
