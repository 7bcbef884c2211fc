// The firmware families the farm can play. A new family is one module beside stock.js
// with the same members, registered here.
import stock from './stock.js';
import avalon from './avalon.js';
import braiins from './braiins.js';
import luxos from './luxos.js';
import vnish from './vnish.js';
import whatsminer from './whatsminer.js';

export const FAMILIES = { stock, avalon, braiins, luxos, vnish, whatsminer };

export function familyNamed(name) {
  const family = FAMILIES[name];
  if (!family) throw new Error(`unknown family ${name}; known: ${Object.keys(FAMILIES).join(', ')}`);
  return family;
}

// Miner specs for `count` miners of every family in turn, each family's default models in turn:
// the demo's farm, on which every family shows several of its models. A family's `demoSpec` is
// how its miners are set up on a working farm (Whatsminers: the password changed and the API
// switched on).
export function familyMix(count, families = FAMILIES) {
  const names = Object.keys(families);
  const used = Object.fromEntries(names.map((name) => [name, 0]));
  return Array.from({ length: count }, (_, i) => {
    const family = names[i % names.length];
    const models = families[family].defaultModels?.length ? families[family].defaultModels : families[family].models;
    const model = models[used[family]++ % models.length];
    return { family, model, ...(families[family].demoSpec ?? {}) };
  });
}
