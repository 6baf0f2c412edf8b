// The module rack under the face: filled in once the bridge knows the modules.
