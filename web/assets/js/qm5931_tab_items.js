/* qm5931_tab_items.js */
