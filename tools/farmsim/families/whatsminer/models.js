// The Whatsminer models the farm plays: which API their firmware speaks, and their nominal
// readings. Rates per board are in GH/s; the firmware reports MH/s on API 2 and TH/s on API 3.

export const MODELS = {
  'WhatsMiner M30S++': {
    type: 'M30S++_VH30',
    api: 2,
    firmware: '20230803.11.REL',
    apiVersion: '2.0.5',
    platform: 'H616',
    boards: 3,
    chips: 111,
    boardRateGh: 37333.33,
    frequency: 595,
    power: 3472,
    powerLimit: 3500,
    fans: [5400, 5280],
    boardTemps: [66, 67, 68],
    chipTempsMax: [81, 82, 80],
    psu: { model: 'P222B', version: '230208.220429', fan: 6000 },
    pcb: 'BHM5CSD13028',
  },
  'WhatsMiner M60S': {
    type: 'M60S_VK40',
    api: 3,
    firmware: '20251209.16.Rel2',
    apiVersion: '3.0.2',
    platform: 'H616',
    boards: 3,
    chips: 75,
    boardRateGh: 57100,
    frequency: 625,
    power: 3156,
    powerLimit: 3600,
    fans: [5400, 5280],
    boardTemps: [41.1, 40.1, 41.5],
    chipTempsMax: [80, 82, 81],
    psu: { model: 'P221B', version: '230224.220429', fan: 6344 },
    pcb: 'BKM3CSE14048',
  },
  // Firmware from before 2022-07-29: "btmineroff", error codes in the summary.
  'WhatsMiner M20S': {
    type: 'M20S_V10',
    api: 2,
    firmware: '20210322.22.REL',
    apiVersion: 'whatsminer v1.4.0',
    platform: 'ALLWINNER_H3',
    boards: 3,
    chips: 105,
    boardRateGh: 22600,
    frequency: 650,
    power: 3417,
    powerLimit: 3500,
    fans: [6480, 6510],
    boardTemps: [70, 69.5, 71.5],
    chipTempsMax: [90, 90.11, 92.5],
    psu: { model: 'P21-12-3600-E', version: '102220.009', fan: 9060 },
    pcb: 'H5M14S69129A',
  },
};

export const MODEL_NAMES = Object.keys(MODELS);
export const DEFAULT_MODELS = ['WhatsMiner M30S++', 'WhatsMiner M60S'];

export function modelFor(name) {
  const model = MODELS[name];
  if (!model) throw new Error(`unknown Whatsminer model ${name}; known: ${MODEL_NAMES.join(', ')}`);
  return { name, ...model };
}

// The firmware date decides the API: from 2024-11-01 API 3, before 2022-07-29 the legacy form.
export function apiOfFirmware(firmware) {
  const date = Number(String(firmware).replace(/^'/, '').slice(0, 8));
  if (!Number.isInteger(date) || date < 20000101) throw new Error('firmware must begin with its date, yyyymmdd');
  return { api: date >= 20241101 ? 3 : 2, legacy: date < 20220729 };
}
