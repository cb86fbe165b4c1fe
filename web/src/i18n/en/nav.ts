// The dashboard's navigation.
export const nav = {
  newTask: 'New session',
  tasks: 'Sessions',
  cron: 'Automation',
  skills: 'Skills',
  plugins: 'Plugins',
  marketplace: 'Expert marketplace',
  sections: 'Sections',
  settings: 'Settings',
}
