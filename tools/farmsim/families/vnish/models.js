// The miners the farm plays with VNish firmware, and the firmware lines they run.
//
// line       the firmware line: '1.2' still serves /api/v1/chips (its OpenAPI description
//            lists it), '1.3' has dropped it and answers 404 there
// chips      chips per hash board; boards are numbered from 1 as the firmware numbers them
// ideal      nominal hash rate of one board, GH/s
// presets    the autotune presets (watts) the firmware offers for the model

const MODELS = [
  {
    name: 'Antminer S21 Pro', code: 's21pro', line: '1.3', version: '1.3.5', platform: 'aml',
    boards: 3, chips: 65, ideal: 56169.36, frequency: 425, voltage: 13064, watts: 697, fans: 4,
    presets: ['2440', '2500', '3000', '3500', '4690'], preset: '2500', terahashPerKilowatt: 70.4,
  },
  {
    name: 'Antminer S19j Pro', code: 's19jpro', line: '1.2', version: '1.2.6', platform: 'xil',
    boards: 3, chips: 126, ideal: 34666.67, frequency: 525, voltage: 13600, watts: 1020, fans: 4,
    presets: ['2200', '2600', '3000', '3400'], preset: '3000', terahashPerKilowatt: 33.9,
  },
  {
    name: 'Antminer S19 XP', code: 's19xp', line: '1.3', version: '1.3.4', platform: 'aml',
    boards: 3, chips: 110, ideal: 46666.67, frequency: 500, voltage: 13400, watts: 1010, fans: 4,
    presets: ['2600', '3010', '3400'], preset: '3010', terahashPerKilowatt: 46.5,
  },
];

export const MODEL_NAMES = MODELS.map((model) => model.name);
export const DEFAULT_MODELS = ['Antminer S21 Pro', 'Antminer S19j Pro'];

// Any model text is accepted and played like the first model of its firmware line.
export function modelFor(name) {
  const wanted = String(name).trim().toUpperCase();
  const known = MODELS.find((model) => model.name.toUpperCase() === wanted);
  return known ?? { ...MODELS[0], name: String(name) };
}

export function lineOf(version) {
  const match = /^(\d+)\.(\d+)/.exec(String(version));
  if (!match) throw new Error(`firmware must be a version such as 1.2.6 or 1.3.5`);
  return `${match[1]}.${match[2]}`;
}
