// The bridge between the face and the processor. Until it is installed the face runs on its own.
export {};
