/* qm5931_home.js */
