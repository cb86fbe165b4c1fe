import { createApp } from 'vue'
import App from './App.vue'
import './styles/base.css'

const root = document.getElementById('app')
if (!root) throw new Error('#app root not found in index.html')
createApp(App).mount(root)
