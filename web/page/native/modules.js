// The eight effect modules as the page names them, in the face's order, with the prefix of their
// parameters (one table for the bridge, the bindings and the module rack).

export const modulePrefixes = {
    Drive: "mDrive",
    Lofi: "mLofi",
    Chop: "mChop",
    Grain: "mGrain",
    Vibe: "mVibe",
    Scan: "mScan",
    Delay: "mDelay",
    Space: "mSpace",
};
export const moduleNames = Object.keys(modulePrefixes);

/** The rack's cards stand in rows of four, with Vibe and Grain, and Delay and Scan, swapped. */
export const rackOrder = [0, 1, 2, 4, 3, 6, 5, 7].map((i) => moduleNames[i]);

/** The knob parameters of a module's models, by letter. */
export const letters = ["A", "B", "C", "D", "E", "F"];
