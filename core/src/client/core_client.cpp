// placeholder until the core client lands
