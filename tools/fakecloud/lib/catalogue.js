// The miner types the fake cloud lists by default. The Whatsminer entries are there on purpose:
// the agent drops every type whose title mentions Whatsminer, but keeps one that only has the
// word in its code.
export const DEFAULT_MINER_TYPES = Object.freeze([
    { id: 1, title: 'Antminer S9', code: 'antminer_s9' },
    { id: 2, title: 'Antminer S17 Pro', code: 'antminer_s17_pro' },
    { id: 3, title: 'Antminer S19', code: 'antminer_s19' },
    { id: 4, title: 'Antminer S19 Pro', code: 'antminer_s19_pro' },
    { id: 5, title: 'Antminer S19j Pro', code: 'antminer_s19j_pro' },
    { id: 6, title: 'Antminer S19k Pro', code: 'antminer_s19k_pro' },
    { id: 7, title: 'Antminer S19 XP', code: 'antminer_s19_xp' },
    { id: 8, title: 'Antminer S21', code: 'antminer_s21' },
    { id: 9, title: 'Antminer T19', code: 'antminer_t19' },
    { id: 10, title: 'Antminer L3+', code: 'antminer_l3_plus' },
    { id: 11, title: 'Antminer L7', code: 'antminer_l7' },
    { id: 12, title: 'Antminer KS5 Pro', code: 'antminer_ks5_pro' },
    { id: 13, title: 'Avalon 1066', code: 'avalon_1066' },
    { id: 14, title: 'Avalon 1246', code: 'avalon_1246' },
    { id: 15, title: 'Avalon 1566 (15-194)', code: 'avalon_1566' },
    { id: 16, title: 'Avalon Q', code: 'avalon_q' },
    { id: 17, title: 'Whatsminer M30S', code: 'whatsminer_m30s' },
    { id: 18, title: 'WhatsMiner M50S++', code: 'whatsminer_m50s_pp' },
    { id: 19, title: 'MicroBT M60 (legacy import)', code: 'whatsminer_m60' },
    { id: 70, title: 'Antminer S21 Pro', code: 'antminer_s21_pro' },
]);
